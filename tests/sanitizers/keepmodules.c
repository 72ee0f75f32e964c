/* Linked into every test executable of a sanitizer build: keeps every shared object mapped
 * until the process ends.
 * libvlc unloads its plugins on release and Mesa its driver when the display closes, both
 * before LeakSanitizer's check at exit; a leak inside an unloaded library shows up with no
 * module name, and no suppression can name it. With the libraries still mapped, each leak is
 * attributed to the library it belongs to. */
int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
