# All third-party libraries are found here, once, as imported targets.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux libwebpmux)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
# The interface kit asks the X server whether a compositing manager runs.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)

# stb_image ships as a header (libstb-dev); we compile its implementation ourselves.
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)

# ICU: collation in the file manager's order and Unicode folding of output names.
find_package(ICU REQUIRED COMPONENTS uc i18n)

find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
# Application updates are unpacked with libarchive.
find_package(LibArchive REQUIRED)
# The engine executable's answer file is read with nlohmann-json (header only).
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Pdf Svg Test DBus Network)
# OpenCV: only the three modules face detection uses. Debian ships OpenCV's CMake
# package file only with the all-modules libopencv-dev, so the modules are found
# directly.
find_path(OpenCV_INCLUDE_DIRS opencv2/objdetect.hpp PATH_SUFFIXES opencv4 REQUIRED)
set(OpenCV_LIBS)
foreach(module objdetect imgproc core)
  find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
  list(APPEND OpenCV_LIBS ${OPENCV_${module}_LIBRARY})
endforeach()

if(QV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
