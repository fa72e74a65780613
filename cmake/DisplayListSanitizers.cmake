# DL_SANITIZE=address,undefined or DL_SANITIZE=thread builds everything with those sanitizers.
# Errors halt the program, so a test fails on its first report.
if(DL_SANITIZE)
    string(REPLACE "," ";" _dl_sanitizers "${DL_SANITIZE}")
    list(JOIN _dl_sanitizers "," _dl_sanitize_flag)
    add_compile_options(-fsanitize=${_dl_sanitize_flag} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${_dl_sanitize_flag})
    # Under AddressSanitizer every heap block gets its own system allocation, so that it sees
    # each one; ThreadSanitizer watches the heap's own per-thread free lists instead.
    if(DL_SANITIZE MATCHES "address")
        add_compile_definitions(DL_HEAP_SYSTEM_BLOCKS)
    endif()
endif()
