# Installs the header, the library, a CMake package (find_package(Ombrisk)
# gives Ombrisk::ombrisk) and a pkg-config file. Components: runtime (the
# library, and on Windows its import library and .def file), headers, and
# development (the package files).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS ombrisk EXPORT OmbriskTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/ombrisk.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT headers)
if(WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/src/ombrisk.def
        DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
endif()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Ombrisk)
install(EXPORT OmbriskTargets NAMESPACE Ombrisk:: DESTINATION ${config_dir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OmbriskConfig.cmake.in
    ${PROJECT_BINARY_DIR}/OmbriskConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OmbriskConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OmbriskConfig.cmake ${PROJECT_BINARY_DIR}/OmbriskConfigVersion.cmake
    DESTINATION ${config_dir} COMPONENT development)

# The .pc file finds the prefix from where it lies, so that the installed
# tree can be moved.
file(RELATIVE_PATH OMBRISK_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" OMBRISK_PC_TO_PREFIX "${OMBRISK_PC_TO_PREFIX}")
if(WIN32)
    set(OMBRISK_LINK_NAME Ombrisk)
else()
    set(OMBRISK_LINK_NAME ombrisk)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/ombrisk.pc.in ${PROJECT_BINARY_DIR}/ombrisk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ombrisk.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The README with the pages it links to in docs/ beside it.
if(WIN32)
    set(ombrisk_doc_dir .)  # at the top of the Windows package
else()
    set(ombrisk_doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${ombrisk_doc_dir} COMPONENT docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${ombrisk_doc_dir}/docs COMPONENT docs
    FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# The Windows package holds both DLLs: the 64-bit build writes a CPack
# configuration that takes the 32-bit build from its sibling build tree.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(OMBRISK_WIN32_BUILD ${PROJECT_SOURCE_DIR}/build/win32 CACHE PATH "The 32-bit Windows build tree")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/WindowsPackage.cmake.in
        ${PROJECT_BINARY_DIR}/WindowsPackage.cmake @ONLY)
endif()
