# Sound banks read their sounds through the archives' sub-streams.
target_link_libraries(ost_astreams PUBLIC ost_data)
