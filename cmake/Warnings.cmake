# Warnings are on for every target of the project; QV_WERROR turns them into errors.
option(QV_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(QV_WERROR)
    add_compile_options(-Werror)
endif()
