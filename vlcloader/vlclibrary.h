#ifndef VLCLIBRARY_H
#define VLCLIBRARY_H

// libvlc.dll loaded when the program first asks for the engine, not by the system loader at
// start: a damaged install (libvlc.dll or libvlccore.dll missing, broken, or lacking a function)
// then makes libvlc_new fail, which the operator is told of, instead of the loader's own error.
// The program calls the libvlc functions as usual; this library defines them and forwards each
// to the DLL.
class VlcLibrary
{
public:
    // Loads libvlc.dll from the program's folder (or the system's search path) and looks up
    // every function the program uses; false if any is missing. Only the first call loads.
    static bool load();
};

#endif // VLCLIBRARY_H
