// The marker string that opens the DLL's data image. No code reads it; it names the build for anyone who
// looks at the file. This unit is linked first so that nothing stands before it in .data.
extern "C" {
__attribute__((used)) char OrvNcDetVersionMarker[] = "VeRsIoN=OrvNcDet.DLL 2.04.02 (for OrvRIdur 2.04.30)";
}
