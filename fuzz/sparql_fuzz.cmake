# The SPARQL libFuzzer target (sparql_fuzz.cpp), built only with VELMARIN_FUZZ
# in a clang build with the sanitizers, for example:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVELMARIN_FUZZ=ON -DBUILD_TESTING=OFF \
#     -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
#   cmake --build build-fuzz --target sparql_fuzz
#   build-fuzz/fuzz/sparql_fuzz -dict=fuzz/sparql.dict CORPUS_DIR fuzz/corpus/sparql
# Seeds: corpus/sparql; inputs that once failed: regressions/sparql (replayed
# by the normal tests through the Python module).
add_executable(sparql_fuzz ${CMAKE_CURRENT_LIST_DIR}/sparql_fuzz.cpp)
target_link_libraries(sparql_fuzz PRIVATE sparql_engine)
target_link_options(sparql_fuzz PRIVATE -fsanitize=fuzzer)
set_target_properties(sparql_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
