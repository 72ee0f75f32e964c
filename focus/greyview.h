#pragma once

namespace focus {

// A borrowed 8-bit grey picture (for example the Y plane of an I420 picture).
struct GreyView
{
    const unsigned char *data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes from one row to the next
};

} // namespace focus
