// Pages of the report: header, line end and page break, page end, last page.
#pragma once

namespace zorvi {
struct MapperState;
void PAGEHEADER(MapperState& st);
void ENDLINE(MapperState& st);
void EJECTPAGE(MapperState& st);
void CLOSEPAGE(MapperState& st);
// A heading directly under a page header: CROSSCH at columns 33 and 65 of
// HEADLINE becomes TEECH.
void TEEHEADLINE(MapperState& st);
}  // namespace zorvi
