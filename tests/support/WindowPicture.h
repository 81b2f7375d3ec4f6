#pragma once

// A shown toolkit window as the X server holds it, for comparison with a golden picture
// (tests/support/Screenshot.h). The window is mapped and painted first.

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <wx/app.h>
#include <wx/toplevel.h>

#include "tests/support/Screenshot.h"

inline RgbaPicture windowPicture(wxTopLevelWindow* window)
{
    window->Show();
    window->Raise();
    // Let the server map it and the toolkit paint it before it is read back.
    for (int n = 0; n < 20; ++n) {
        wxTheApp->Yield(true);
        window->Update();
    }
    RgbaPicture picture;
    GdkWindow* surface = gtk_widget_get_window(window->GetHandle());
    if (!surface)
        return picture;
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                                   gdk_window_get_height(surface));
    if (!pixels)
        return picture;
    picture.width = gdk_pixbuf_get_width(pixels);
    picture.height = gdk_pixbuf_get_height(pixels);
    const int channels = gdk_pixbuf_get_n_channels(pixels), stride = gdk_pixbuf_get_rowstride(pixels);
    const guchar* rows = gdk_pixbuf_get_pixels(pixels);
    picture.rgba.reserve(size_t(picture.width) * size_t(picture.height) * 4);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const guchar* pixel = rows + y * stride + x * channels;
            picture.rgba.insert(picture.rgba.end(), {pixel[0], pixel[1], pixel[2], 255});
        }
    g_object_unref(pixels);
    return picture;
}
