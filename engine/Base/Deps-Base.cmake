# Pull in the module's initialisation (program directory, allocation-failure
# rule) even for programs that call nothing from its object file.
target_link_options(ost_base INTERFACE "LINKER:--undefined=OstBaseModuleInit")
