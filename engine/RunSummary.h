// What a finished run comes to, in one line: the text of its summary line ("学习结束：…") when it
// signed in, else its last line (why the sign-in failed, or that it was stopped). The time stamp
// of the log line is left off. Code page 936; empty for a run without lines. Any thread; pure.
#pragma once

#include <string>
#include <vector>

std::string RunSummary(const std::vector<std::string>& logLines);
