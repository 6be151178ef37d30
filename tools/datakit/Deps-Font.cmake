# The font command uses the kit's FreeType renderer (linked through ost_kit).
