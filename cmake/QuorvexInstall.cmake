# Install rules and the package files other projects build against:
#   <prefix>/lib*/libquorvex.so, libquorvex-qt.so    the component library and its Qt layer
#   <prefix>/lib*/libqv*.so                          the helper libraries the component library loads beside it
#   <prefix>/include/quorvex/...                     the public headers, included as "player/TAVPlayer.h" etc.
#   <prefix>/lib*/cmake/Quorvex/                     find_package(Quorvex): Quorvex::quorvex, Quorvex::qt
#   <prefix>/lib*/pkgconfig/quorvex.pc, quorvex-qt.pc
# A second-toolchain build (QV_FLAVOR set) installs its libraries under its own name in a folder of their own,
# so it sits beside the first one; it installs no headers, package files or programs.
include(CMakePackageConfigHelpers)

set(QV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvex)
set(QV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/quorvex)

# The tool finds the libraries wherever the library folder lies relative to the program folder.
file(RELATIVE_PATH _qv_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${QV_INSTALL_LIBDIR})
set_target_properties(quorvex_cli PROPERTIES INSTALL_RPATH "\$ORIGIN/${_qv_bin_to_lib}")

set(_qv_runtime_libs qvffshim qvengine qvdvdnav)
if(TARGET qvlive555)
    list(APPEND _qv_runtime_libs qvlive555)
endif()

# The disc reader's table check runs from beside the DVD layer.
install(TARGETS qvdvdcheck RUNTIME DESTINATION ${QV_INSTALL_LIBDIR} COMPONENT runtime)

if(QV_FLAVOR)
    install(TARGETS quorvex ${_qv_runtime_libs} LIBRARY DESTINATION ${QV_INSTALL_LIBDIR} COMPONENT runtime)
    if(TARGET quorvex-qt)
        install(TARGETS quorvex-qt LIBRARY DESTINATION ${QV_INSTALL_LIBDIR} COMPONENT runtime)
    endif()
    return()
endif()

install(TARGETS quorvex EXPORT QuorvexTargets
    LIBRARY DESTINATION ${QV_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    INCLUDES DESTINATION ${QV_INSTALL_INCLUDEDIR})
install(TARGETS qv_ffmpeg_headers EXPORT QuorvexTargets)
# Loaded by file name at run time, so no name links and no package targets.
install(TARGETS ${_qv_runtime_libs} LIBRARY DESTINATION ${QV_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
install(TARGETS quorvex_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# Public headers keep the folder layout of the source tree; the helper libraries' C headers sit beside them.
# (The binding's entry-point lists, *.inc, are included by its headers.)
foreach(dir binding convert disc io live platform player probe)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/lib/${dir} DESTINATION ${QV_INSTALL_INCLUDEDIR} COMPONENT dev
        FILES_MATCHING PATTERN "*.h" PATTERN "*.inc")
endforeach()
foreach(ext ffshim engine live555 dvdnav)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/ext/${ext}/include/ DESTINATION ${QV_INSTALL_INCLUDEDIR} COMPONENT dev
        FILES_MATCHING PATTERN "*.h")
endforeach()

set(QV_PC_REQUIRES_QT "")
if(TARGET quorvex-qt)
    set_target_properties(quorvex-qt PROPERTIES EXPORT_NAME qt)
    install(TARGETS quorvex-qt EXPORT QuorvexTargets
        LIBRARY DESTINATION ${QV_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        INCLUDES DESTINATION ${QV_INSTALL_INCLUDEDIR})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/lib/qt ${PROJECT_SOURCE_DIR}/designer/forms
        DESTINATION ${QV_INSTALL_INCLUDEDIR} COMPONENT dev FILES_MATCHING PATTERN "*.h")
    set(QV_HAVE_QT 1)
else()
    set(QV_HAVE_QT 0)
endif()

install(EXPORT QuorvexTargets NAMESPACE Quorvex:: DESTINATION ${QV_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorvexConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuorvexConfig.cmake INSTALL_DESTINATION ${QV_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvexConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorvexConfig.cmake ${PROJECT_BINARY_DIR}/QuorvexConfigVersion.cmake
    DESTINATION ${QV_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config: the FFmpeg and SDL headers are needed to compile against the public headers, never their
# libraries to link (the component library loads them itself), hence Requires.private.
# The files find their prefix from where they lie, so an installed tree can be moved.
file(RELATIVE_PATH _qv_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" _qv_pc_to_prefix "${_qv_pc_to_prefix}")
set(QV_PC_PREFIX "\${pcfiledir}/${_qv_pc_to_prefix}")
set(QV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(QV_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/quorvex")
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvex.pc.in ${PROJECT_BINARY_DIR}/quorvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
if(TARGET quorvex-qt)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvex-qt.pc.in ${PROJECT_BINARY_DIR}/quorvex-qt.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/quorvex-qt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()

# The API reference (docs target), installed with the package when it was built.
find_program(QV_DOXYGEN doxygen)
if(QV_DOXYGEN)
    set(QV_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
    configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
    add_custom_target(docs COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_DOCS_OUTPUT}
        COMMAND ${QV_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
        COMMAND ${CMAKE_COMMAND} -E echo "API reference: ${QV_DOCS_OUTPUT}/html/index.html; undocumented members: ${QV_DOCS_OUTPUT}/undocumented.txt"
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM)
    install(DIRECTORY ${QV_DOCS_OUTPUT}/html DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev OPTIONAL)
endif()
