#pragma once

// What the command line's first module returns, instead of an exit status, for a command line
// it leaves to the whole program: before it has said or written anything, or read more of the
// map than its first bytes.
inline constexpr int HandOverStatus = -1;
