#pragma once
// How the keyboard hook library reports a key to the receiver window: a ClientMessage of format 8
// with this message type; byte 0 holds the name's length in UTF-8 bytes, the name follows.
namespace Keyquill {

constexpr const char* KeyReportAtomName = "_KEYQUILL_KEY_REPORT";
constexpr int KeyReportMaxBytes = 19;

} // namespace Keyquill
