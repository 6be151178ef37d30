# The video writer encodes through FFmpeg, as the game's video layer decodes.
target_link_libraries(ost_kit PUBLIC ost_platform_video PkgConfig::OST_FFMPEG)
