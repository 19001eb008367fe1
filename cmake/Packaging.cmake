# Installation and packages.
#   Linux:   cmake --install puts the program in lib/quillory with its speech server in
#            lib/quillory/whisper, a bin/quillory link, the icons, the desktop entry and the AppStream
#            metainfo under the prefix; cpack builds a .deb.
#   Windows: quillory.exe with the Qt libraries it needs and the whisper folder beside it; cpack
#            builds an MSI with WiX (see the README's Windows section).
include(GNUInstallDirs)

set(QUILLORY_PACKAGE_CONTACT "Quillory <support@quillory.app>" CACHE STRING "Maintainer shown in packages")
set(QUILLORY_HOMEPAGE "https://quillory.app" CACHE STRING "Home page shown in packages")

if(WIN32)
  # With vcpkg's X_VCPKG_APPLOCAL_DEPS_INSTALL (the windows-msvc preset) this also installs the DLLs of
  # the libraries from vcpkg beside the program (poppler, libzip, qrencode, …): windeployqt below
  # deploys Qt's own only.
  install(TARGETS quillory RUNTIME DESTINATION ${QUILLORY_INSTALL_APPDIR})
  # Qt's deployment runs windeployqt, which only a Windows machine has; the mingw cross build
  # deploys and packages in scripts/build-windows instead.
  if(QUILLORY_QT_DEPLOY)
    qt_generate_deploy_app_script(TARGET quillory OUTPUT_SCRIPT QUILLORY_DEPLOY_SCRIPT NO_UNSUPPORTED_PLATFORM_ERROR)
    install(SCRIPT ${QUILLORY_DEPLOY_SCRIPT})
  endif()
  # whisper-server.exe and its ggml model files, built from whisper.cpp (README, Windows section).
  set(QUILLORY_WHISPER_SERVER_DIR "" CACHE PATH "Folder with whisper-server.exe and the ggml model files")
  if(QUILLORY_WHISPER_SERVER_DIR)
    install(DIRECTORY ${QUILLORY_WHISPER_SERVER_DIR}/ DESTINATION ${QUILLORY_INSTALL_APPDIR}/whisper
      FILES_MATCHING PATTERN "whisper-server.exe" PATTERN "ggml-*.bin")
  else()
    message(WARNING "QUILLORY_WHISPER_SERVER_DIR is not set: the package will have no speech server")
  endif()
else()
  install(TARGETS quillory RUNTIME DESTINATION ${QUILLORY_INSTALL_APPDIR})
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK ../${QUILLORY_INSTALL_APPDIR}/quillory
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillory\" SYMBOLIC)")
  install(FILES packaging/icons/quillory.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES packaging/icons/hicolor/${size}x${size}/quillory.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES packaging/linux/app.quillory.Quillory.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(packaging/linux/app.quillory.Quillory.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/app.quillory.Quillory.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/app.quillory.Quillory.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_PACKAGE_NAME quillory)
set(CPACK_PACKAGE_VENDOR Quillory)
set(CPACK_PACKAGE_CONTACT ${QUILLORY_PACKAGE_CONTACT})
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUILLORY_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A teleprompter that follows your voice")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillory keeps a library of scripts and shows one full-window while you read it aloud; it recognises your speech locally and keeps the line you are speaking in the guide band.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quillory)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/packaging/license.txt)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR WIX)
  # Never change this: Windows Installer recognises later versions of the product by it.
  set(CPACK_WIX_UPGRADE_GUID "6F1C2E8A-3B4D-4E5F-9A7B-2C8D1E0F4A36")
  set(CPACK_WIX_PRODUCT_ICON ${CMAKE_SOURCE_DIR}/host/windows/quillory.ico)
  set(CPACK_WIX_PROGRAM_MENU_FOLDER Quillory)
  set(CPACK_PACKAGE_EXECUTABLES quillory Quillory)
  set(CPACK_WIX_ARCHITECTURE x64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # What the program uses without linking it: the speech models and pronouncer of the speech
  # server, the PDF fonts' data, the display and audio plug-ins of Qt, and the fonts that stand
  # in for the script fonts offered (app/screens/script_font_linux.cpp).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "pocketsphinx-en-us, espeak-ng, poppler-data, qt6-qpa-plugins, libqt6multimedia6, gstreamer1.0-plugins-base, fonts-dejavu-core, fonts-dejavu-extra, fonts-open-sans, fonts-cabin, fonts-liberation2")
endif()
include(CPack)
