// Version text and source revision of the build, as the session log shows them.
#include "cyc_revision.h"
#include "host/diag/internal.h"

const char* const kCycBuildVersion = "0.2.0";
const char* const kCycBuildRevision = CYC_SOURCE_REVISION;
