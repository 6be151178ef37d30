# The fight tactics keep the better of two simulated rounds by the computer
# players' comparison.
target_link_libraries(ost_rules PUBLIC ost_ai)
