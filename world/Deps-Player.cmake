# Every player owns the computer player of its side.
target_link_libraries(ost_world PUBLIC ost_ai)
