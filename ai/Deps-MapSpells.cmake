# The spell routines ask the map spells whether a cast is allowed and would
# change anything, and simulate attack spells on copies.
target_link_libraries(ost_ai PUBLIC ost_rules)
