// Writing the document back into the block inside the viewer's own
// program file, so that the next run starts with it.
#pragma once

#include <cstdint>
#include <vector>

#include "state.h"

namespace tavrin {

// The exit code of an update that could not find the block or write the
// new program file.
constexpr int kUpdateFailedExitCode = 7;

// Finds the block in the file named by program_path: where the recorded
// offset document.file_offset_minus_one + 1 says, or, with no offset
// recorded, by a forward search from 7441. Then replaces the file by a copy
// with the block rewritten. Returns only on success; a block that cannot be
// found or a copy that cannot be written ends the program with
// kUpdateFailedExitCode, other failures with the run-time error stop.
void write_document_into_program(Viewer& viewer);

// The place write_document_into_program finds in the program file's bytes
// `file`, for a run whose block records `config_offset`: the position of the
// block, its record copied to `rec`; -1 when there is none.
int64_t find_block(const std::vector<uint8_t>& file, int32_t config_offset, DocumentBlock& rec);

// Whether this user may not replace the program file (it, or its
// directory, is read-only to him): a loaded text cannot be kept.
bool program_file_read_only(const Viewer& viewer);

}  // namespace tavrin
