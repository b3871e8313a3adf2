// Report files of the enhancements' --*-report options: one JSON object per
// line, the file replaced only once its successor is open.
#pragma once
#include <cstdio>

// Opens (creates or truncates) path and closes the file held in *slot; on
// failure *slot stays as it was and false is returned.
bool bk1_report_open(FILE** slot, const char* path);
