# What `cmake --install` puts in a prefix for host developers, and nothing else: the platform
# library hosts link, the two component libraries, qvregsvr, the public headers and the
# package file (find_package(KestrinOndril), target KestrinOndril::qvplatform).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QV_PACKAGE KestrinOndril)
set(QV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kestrin)
set(QV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/${QV_PACKAGE})

# The headers a host compiles against. Each must include only headers of this list (CI
# compiles every installed header alone against the installed tree).
set(QV_PUBLIC_HEADERS
    interfaces/QVInterfaces.h
    image/ImageRequest.h
    image/ViewRect.h
    platform/Com.h
    platform/Guid.h
    platform/Module.h
    platform/Registry.h
    platform/WinDialogs.h
    platform/WinError.h
    platform/WinFile.h
    platform/WinHandle.h
    platform/WinPaths.h
    platform/WinSync.h
    platform/WinThread.h
    platform/WinTypes.h
    platform/WinVersion.h
    platform/Windows.h)

set(QV_COMPONENT_LIBRARIES)
foreach(component qv_lib_dt_ondril qv_lib_ks_exporter)
  if(TARGET ${component})
    list(APPEND QV_COMPONENT_LIBRARIES ${component})
  endif()
endforeach()

# Hosts and the registry name the libraries by their plain names, which become links to the
# versioned files.
set_target_properties(qvplatform ${QV_COMPONENT_LIBRARIES} PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
file(RELATIVE_PATH qv_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(qvregsvr PROPERTIES INSTALL_RPATH "$ORIGIN/${qv_bin_to_lib}")

install(TARGETS qvplatform qvregsvr EXPORT ${QV_PACKAGE}Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${QV_INSTALL_INCLUDEDIR})
if(QV_COMPONENT_LIBRARIES)
  install(TARGETS ${QV_COMPONENT_LIBRARIES} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
foreach(header IN LISTS QV_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${QV_INSTALL_INCLUDEDIR}/${dir})
endforeach()

install(EXPORT ${QV_PACKAGE}Targets NAMESPACE ${QV_PACKAGE}:: DESTINATION ${QV_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/${QV_PACKAGE}Config.cmake.in
  ${CMAKE_BINARY_DIR}/${QV_PACKAGE}Config.cmake INSTALL_DESTINATION ${QV_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/${QV_PACKAGE}ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/${QV_PACKAGE}Config.cmake ${CMAKE_BINARY_DIR}/${QV_PACKAGE}ConfigVersion.cmake
        DESTINATION ${QV_INSTALL_CMAKEDIR})
