// The marker string that opens the DLL's data image. No code reads it; it names the build for anyone who
// looks at the file. This unit is linked first so that nothing stands before it in .data.
#include "orvncdet_version.h"

extern "C" {
__attribute__((used)) char OrvNcDetVersionMarker[] = ORVNCDET_VERSION_MARKER;
}
