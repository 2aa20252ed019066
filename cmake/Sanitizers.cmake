# QV_SANITIZE=address,undefined or QV_SANITIZE=thread builds everything with those sanitizers.
if(QV_SANITIZE)
    set(_qv_san_flags -fsanitize=${QV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_compile_options(${_qv_san_flags})
    add_link_options(-fsanitize=${QV_SANITIZE})
endif()

# Shared objects of the project refuse undefined symbols, so a direct FFmpeg call that slipped
# past the entry-point table fails the build. Sanitizer runtimes resolve from the executable.
function(qv_no_undefined target)
    if(NOT QV_SANITIZE)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()
