# Headers are named by their folder: "data/equipment_file.h". A library
# gives the targets that link it an include root of its own, holding only
# its folder, so that a file sees the headers of the libraries it links
# and no others: a layer that includes a header of a layer above it does
# not build.
function(quorvel_folder_headers target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# A library of the folder being read, from the sources given: its headers
# reached through its own root, built with our warnings and sanitizers.
function(quorvel_library target)
  add_library(${target} STATIC ${ARGN})
  quorvel_folder_headers(${target})
  target_link_libraries(${target} PRIVATE quorvel_warnings quorvel_sanitize)
endfunction()
