# The archive and prototype writers use the engine's own streams, cipher and records.
target_link_libraries(ost_kit PUBLIC ost_data)
target_link_libraries(ost_kit PUBLIC ost_data2)
