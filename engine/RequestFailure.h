// How a request to the training site that did not work is told in the log, and which failures are
// worth another try. Pure functions; any thread. Text is code page 936.
#pragma once

#include <string>

#include "web/HttpClient.h"

// A short cause for a log line, such as "连接被重置" or "HTTP 503".
std::string DescribeFailure(const RequestOutcome& outcome);

// Failures that a busy or flaky site gives and that the same request may not give a moment later:
// no connection, a time-out, a reset, a cut or broken body, HTTP 5xx, 408 and 429. A site that
// answers 404, a page too large or a redirect that is refused would fail the same way again.
bool IsTransient(const RequestOutcome& outcome);
