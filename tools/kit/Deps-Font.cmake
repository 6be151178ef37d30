# The FONT renderer draws TrueType glyphs with FreeType.
find_package(Freetype REQUIRED)
target_link_libraries(ost_kit PRIVATE Freetype::Freetype)
