# MPEG audio decoding for TMP3Stream.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OST_MPG123 REQUIRED IMPORTED_TARGET GLOBAL libmpg123)
target_link_libraries(ost_astreams PUBLIC PkgConfig::OST_MPG123)
