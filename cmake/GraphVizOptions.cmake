# Options of `cmake --graphviz` for the picture of the libraries in
# docs/ARCHITECTURE.md (./dev graph copies this file into its build folder as
# CMakeGraphVizOptions.cmake): our libraries and programs, without the
# third-party libraries, the stand-in vendor libraries and the skin tool.
set(GRAPHVIZ_GRAPH_NAME "monitor-client")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_INTERFACE_LIBS TRUE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "^vendor" "^mc_skin_images$")
