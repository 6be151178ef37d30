target_link_libraries(ost_world PUBLIC ost_dpframe ost_platform)
target_compile_options(ost_world PRIVATE ${OST_RULES_FP_FLAGS})
