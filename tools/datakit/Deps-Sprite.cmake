# The sprite commands use the kit's GFX writers and PNG reader (linked through ost_kit).
