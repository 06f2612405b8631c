# What `cmake --install` puts under the prefix, and the Debian package made of the same files:
#
#   include/zantuvext/            the public headers (#include "ZantuVextTraderApi.h" through the packages)
#   LIBDIR/libordergate.so*       the trading library (SONAME libordergate.so.6), likewise libquotegate.so*
#   LIBDIR/cmake/ordergate/       find_package(ordergate): imported target ordergate::ordergate
#   LIBDIR/cmake/quotegate/       find_package(quotegate): imported target quotegate::quotegate
#   LIBDIR/pkgconfig/             ordergate.pc, quotegate.pc (relocatable: paths relative to the file)
#   bin/                          simfront, quote_recorder, demo, trade_demo, package_dump, trade_console
#   share/kdx-gateways/wireshark/ kdx.lua, the generated Wireshark dissector
#   share/doc/kdx-gateways/       README.md, the benchmark notes and the example sources
#   KDX_PYTHON_INSTALL_DIR        the Python packages ordergate and quotegate (python/CMakeLists.txt)
#
# LIBDIR is GNUInstallDirs' CMAKE_INSTALL_LIBDIR. Nothing installed needs Boost at run time; quote_recorder
# needs zlib (libz.so.1).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KDX_PACKAGE_NAME kdx-gateways)
set(KDX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zantuvext)
set(KDX_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${KDX_PACKAGE_NAME})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${KDX_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

set(kdx_ordergate_description "Trading client library: login, orders, cancels, queries, notifications")
set(kdx_quotegate_description "Market-data client library: login, subscriptions, depth quotes")
# From LIBDIR/pkgconfig back to the prefix, so that the .pc files work wherever the tree is unpacked.
file(RELATIVE_PATH kdx_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" kdx_pc_to_prefix "${kdx_pc_to_prefix}")

foreach(lib ordergate quotegate)
  target_include_directories(${lib} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                              $<INSTALL_INTERFACE:${KDX_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${lib} EXPORT ${lib}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${lib})
  install(EXPORT ${lib}Targets NAMESPACE ${lib}:: DESTINATION ${config_dir})

  set(KDX_LIBRARY ${lib})
  set(KDX_LIBRARY_DESCRIPTION "${kdx_${lib}_description}")
  set(KDX_PC_TO_PREFIX ${kdx_pc_to_prefix})
  set(out ${PROJECT_BINARY_DIR}/package)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake.in ${out}/${lib}Config.cmake
                                INSTALL_DESTINATION ${config_dir})
  write_basic_package_version_file(${out}/${lib}ConfigVersion.cmake VERSION ${PROJECT_VERSION}
                                   COMPATIBILITY SameMajorVersion)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Package.pc.in ${out}/${lib}.pc @ONLY)
  install(FILES ${out}/${lib}Config.cmake ${out}/${lib}ConfigVersion.cmake DESTINATION ${config_dir})
  install(FILES ${out}/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The programs find the libraries next to them in any prefix.
set_target_properties(demo trade_demo quote_recorder PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
if(TARGET trade_console)  # built where readline is found; installed with its own rule
  set_target_properties(trade_console PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()
install(TARGETS simfront quote_recorder demo trade_demo package_dump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KDX_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/bench/README.md DESTINATION ${KDX_INSTALL_DOCDIR} RENAME benchmarks.md)
install(FILES ${PROJECT_SOURCE_DIR}/examples/Demo.cpp ${PROJECT_SOURCE_DIR}/examples/TradeDemo.cpp
        DESTINATION ${KDX_INSTALL_DOCDIR}/examples)

# cpack -G DEB: one package of the files above under /usr. Its Depends come from dpkg-shlibdeps: the C
# and C++ runtimes, and zlib1g for quote_recorder.
set(CPACK_PACKAGE_NAME ${KDX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kdx_gateways")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ordergate and quotegate: trading and market-data client libraries")
set(CPACK_PACKAGE_DESCRIPTION
    "Two C++ client libraries a trading program loads to reach a futures trading service, their headers,\n\
CMake and pkg-config packages, simfront, a simulated front to develop against, and quote_recorder, which\n\
records a market-data front's quotes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kdx_gateways developers <kdx-gateways@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs link the package's own libraries; dpkg-shlibdeps finds them in the staged tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR})
# The shlibs control file names the two libraries. Written here rather than by
# CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS, which takes every shared object of the package for a library and
# warns about the Python extension modules, which rightly have no SONAME.
set(_shlibs ${CMAKE_CURRENT_BINARY_DIR}/deb-control/shlibs)
file(WRITE ${_shlibs}
     "libordergate ${PROJECT_VERSION_MAJOR} ${KDX_PACKAGE_NAME} (>= ${PROJECT_VERSION})\n"
     "libquotegate ${PROJECT_VERSION_MAJOR} ${KDX_PACKAGE_NAME} (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_shlibs})
include(CPack)
