# Third-party libraries, all from Debian packages (scripts/packages.txt). Every project library
# links norvik_deps, so a header of ours may include any of them.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(NORVIK_PKG REQUIRED IMPORTED_TARGET
  icu-uc icu-i18n
  libxml-2.0
  libavformat libavcodec libavutil libswresample libswscale
  minizip zlib
  uuid
  dbus-1)

# The node canvas: Cairo draws, Pango (through fontconfig) sets the text.
pkg_check_modules(NORVIK_CANVAS REQUIRED IMPORTED_TARGET
  cairo pango pangocairo fontconfig)

find_package(wxWidgets REQUIRED COMPONENTS gl core base)

# Xlib's thread set-up at program entry.
pkg_check_modules(NORVIK_X11 REQUIRED IMPORTED_TARGET x11)
# The graphics layer: OpenGL 3.3 core loaded by GLEW, contexts through GLX on the X server.
# GLU gives the OpenGL engine its perspective projection. Render windows put their pictures on
# the X server through XCB, in shared memory (MIT-SHM) where the server takes it.
pkg_check_modules(NORVIK_GRAPHICS REQUIRED IMPORTED_TARGET
  glew gl glu x11 xcb xcb-shm)

# Track tags, audio properties and cover pictures of media files.
pkg_check_modules(NORVIK_TAGLIB REQUIRED IMPORTED_TARGET taglib)

# JSON lists for the song-request service.
pkg_check_modules(NORVIK_CJSON REQUIRED IMPORTED_TARGET libcjson)

# GIF pictures: decoded frame by frame with our own size and count checks.
pkg_check_modules(NORVIK_GIF REQUIRED IMPORTED_TARGET libgif)

add_library(norvik_deps INTERFACE)
target_include_directories(norvik_deps INTERFACE ${CMAKE_SOURCE_DIR} /usr/include/concurrentqueue)
target_include_directories(norvik_deps SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(norvik_deps INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(norvik_deps INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_PKG ${wxWidgets_LIBRARIES} Threads::Threads dl)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_CANVAS)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_X11)

# Render windows: the drawing canvas (wxWidgets' GL canvas) and its X drawable through GDK.
pkg_check_modules(NORVIK_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_GTK3)

# Sound devices: PortAudio streams and speexdsp's resampler.
pkg_check_modules(NORVIK_PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_PORTAUDIO)
# JACK devices are opened through libjack itself (soundio/ZBJackStream).
pkg_check_modules(NORVIK_JACK REQUIRED IMPORTED_TARGET jack)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_JACK)
pkg_check_modules(NORVIK_SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_SPEEXDSP)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_GRAPHICS)
# libsamplerate: only the converter benchmark and the converter test link it, as the reference to
# compare against.
pkg_check_modules(NORVIK_SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_TAGLIB)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_CJSON)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_GIF)
pkg_check_modules(NORVIK_ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_ALSA)
# The screen list of the render back ends: GDK's monitors.
pkg_check_modules(NORVIK_GDK REQUIRED IMPORTED_TARGET gdk-3.0)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_GDK)
# Broadcast encoders: libvorbis with its encoder interface and libogg's pages.
pkg_check_modules(NORVIK_VORBIS REQUIRED IMPORTED_TARGET vorbis vorbisenc ogg)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_VORBIS)
# The broadcaster's source connection to Icecast and Shoutcast servers.
pkg_check_modules(NORVIK_SHOUT REQUIRED IMPORTED_TARGET shout)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_SHOUT)
# libsodium: the curve arithmetic of the cipher module's key agreement and signatures, and the
# reference its tests and benchmark hold the standard primitives against.
pkg_check_modules(NORVIK_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_SODIUM)
# OpenSSL's libcrypto: only the cipher tests and benchmark link it, as an independent reference.
pkg_check_modules(NORVIK_OPENSSL_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
# SQLite: the settings stores of the service clients (database/).
pkg_check_modules(NORVIK_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_SQLITE)
# HTTP(S) requests: libcurl over OpenSSL; OpenSSL's libcrypto also makes the tests' certificates.
pkg_check_modules(NORVIK_NET REQUIRED IMPORTED_TARGET libcurl openssl)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_NET)
# The loopback HTTP/HTTPS server of the service tests and benchmarks (tests/support only).
pkg_check_modules(NORVIK_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# Script engines. Duktape from its package; V8 from Debian's libnode (Node 18), installed
# system-wide or, where another Node.js blocks the package, unpacked by scripts/install-deps.sh
# into .deps/libnode of the checkout and linked from there with an rpath.
# Duktape is linked "as needed", so programs that run no script do not load it. No program links
# libnode: the V8 engine is a module of its own (norvik_v8), loaded with the first script engine,
# because binding libnode is among the slowest parts of a program's start.
pkg_check_modules(NORVIK_DUKTAPE REQUIRED duktape)
# Headers and library come from one place: a Node.js from elsewhere puts its own, newer V8
# headers into /usr/include/node, which must never meet Debian's libnode.
set(NORVIK_LIBNODE_LOCAL ${CMAKE_SOURCE_DIR}/.deps/libnode/usr)
if(EXISTS ${NORVIK_LIBNODE_LOCAL}/include/node/v8.h)
  set(NORVIK_LIBNODE_PREFIX ${NORVIK_LIBNODE_LOCAL})
else()
  set(NORVIK_LIBNODE_PREFIX /usr)
endif()
set(NORVIK_V8_INCLUDE_DIR ${NORVIK_LIBNODE_PREFIX}/include/node)
set(NORVIK_NODE_LIBRARY ${NORVIK_LIBNODE_PREFIX}/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libnode.so)
if(NOT EXISTS ${NORVIK_NODE_LIBRARY})
  message(FATAL_ERROR "libnode not found: run scripts/install-deps.sh")
endif()
target_link_libraries(norvik_deps INTERFACE
  "-Wl,--push-state,--as-needed" ${NORVIK_DUKTAPE_LINK_LIBRARIES} "-Wl,--pop-state")
# V8's headers and libnode, for the V8 module and the script benchmark only.
add_library(norvik_libnode INTERFACE)
target_include_directories(norvik_libnode SYSTEM INTERFACE ${NORVIK_V8_INCLUDE_DIR})
target_link_libraries(norvik_libnode INTERFACE ${NORVIK_NODE_LIBRARY})
get_filename_component(NORVIK_NODE_LIBRARY_DIR ${NORVIK_NODE_LIBRARY} DIRECTORY)
if(NOT NORVIK_NODE_LIBRARY_DIR STREQUAL "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  target_link_options(norvik_libnode INTERFACE "-Wl,-rpath,${NORVIK_NODE_LIBRARY_DIR}")
endif()
# libnode is built without run-time type information, which the vptr check needs.
if(NORVIK_SANITIZE STREQUAL "address")
  target_compile_options(norvik_libnode INTERFACE -fno-sanitize=vptr)
endif()
# HID controllers: hidapi's hidraw back end (platform/ZBHidBackend).
pkg_check_modules(NORVIK_HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
target_link_libraries(norvik_deps INTERFACE PkgConfig::NORVIK_HIDAPI)
# Web sign-in pages of the streaming services: wxWebView on its WebKitGTK back end, and WebKit
# itself for the URI schemes and the website-data manager reached through GetNativeBackend().
# Only the web module (integrations/runtime/webview) links them; the programs load it when a page is first
# needed, so none of them loads WebKit's 66 libraries at start.
pkg_check_modules(NORVIK_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.0)
find_library(NORVIK_WX_WEBVIEW_LIBRARY NAMES wx_gtk3u_webview-3.2 REQUIRED)
