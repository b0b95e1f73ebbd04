# The encoder's entry: engine, component interfaces and the COM class, as one static
# library that the Tarvik module and the encoder tests link.
zolvane_static_library(tarvik_encoder LIBS platform_com)
# Stream component libraries that exist join the engine's production factory.
foreach(lib tarvik_bitwriter tarvik_video tarvik_audio tarvik_mux)
  if(TARGET ${lib})
    target_link_libraries(tarvik_encoder PUBLIC ${lib})
  endif()
endforeach()

# The in-process server: exports exactly the four server entries.
zolvane_component(Tarvik
  MAP ${CMAKE_CURRENT_SOURCE_DIR}/module/tarvik.map
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/module/tarvik_module.cpp
  LIBS tarvik_encoder platform_com)
