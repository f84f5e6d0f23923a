# A Debian package of the installed tree: `cpack -G DEB` in a Release build folder writes
# duskloom_VERSION_ARCH.deb with the files `cmake --install --prefix /usr` lays out.
#
# Run-time dependencies come from the binaries themselves (dpkg-shlibdeps over the program and
# the private Dawn library). Nothing links to the Dawn library: the program opens it at run time
# from /usr/lib/duskloom, so it needs no shlibs entry of its own, and dpkg-shlibdeps is pointed
# at that folder for any private library it may look for. What Dawn opens itself (the Vulkan
# loader, and libEGL for the OpenGL ES fallback) is named here, as are the drivers that make a
# machine without a GPU draw.
set(DUSKLOOM_PACKAGE_MAINTAINER "duskloom developers <duskloom@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duskloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT ${DUSKLOOM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live shader wallpaper for Wayland compositors")
# The summary above is the first line of the description, this text the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "duskloom runs a GLSL or WGSL fragment shader as a full-screen, animated layer
surface on one output or on every output: a live wallpaper, or an overlay on a
higher layer. It works with compositors that offer the wlr-layer-shell
protocol (sway, Hyprland, river, ...) and draws with the GPU through its own
copy of Dawn (WebGPU), on Vulkan first and OpenGL ES as the fallback.
.
Single-file shaders in the styles of the big public galleries run as they are,
as do projects of several passes with textures and feedback. The package holds
example shaders, a manual page, a systemd user unit and completions for bash,
zsh and fish.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # duskloom_VERSION_ARCH.deb

set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Relative to the staged package, where dpkg-shlibdeps runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/lib/duskloom)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libvulkan1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "mesa-vulkan-drivers | vulkan-icd, libegl1")

include(CPack)
