// The code page 437 frame glyphs of the screens and of the report drawn with
// /X: one table, so the title box and the report frame cannot drift apart.
#pragma once

namespace zorvi::glyph {

// Double lines.
inline constexpr char kDoubleHorizontal = '\xCD';     // ═
inline constexpr char kDoubleVertical = '\xBA';       // ║
inline constexpr char kDoubleTopLeft = '\xC9';        // ╔
inline constexpr char kDoubleTopRight = '\xBB';       // ╗
inline constexpr char kDoubleBottomLeft = '\xC8';     // ╚
inline constexpr char kDoubleBottomRight = '\xBC';    // ╝
inline constexpr char kDoubleTeeDown = '\xCB';        // ╦
inline constexpr char kDoubleTeeUp = '\xCA';          // ╩
inline constexpr char kDoubleTeeRight = '\xCC';       // ╠
inline constexpr char kDoubleTeeLeft = '\xB9';        // ╣

// Single lines, and single lines meeting double ones.
inline constexpr char kSingleHorizontal = '\xC4';     // ─
inline constexpr char kSingleVertical = '\xB3';       // │
inline constexpr char kSingleCross = '\xC5';          // ┼
inline constexpr char kSingleTeeDown = '\xC2';        // ┬
inline constexpr char kDoubleVerticalSingleRight = '\xC7';   // ╟
inline constexpr char kDoubleVerticalSingleLeft = '\xB6';    // ╢
inline constexpr char kDoubleHorizontalSingleUp = '\xCF';    // ╧

// Ornaments.
inline constexpr char kLeftGuillemet = '\xAE';        // «
inline constexpr char kRightGuillemet = '\xAF';       // »

}  // namespace zorvi::glyph
