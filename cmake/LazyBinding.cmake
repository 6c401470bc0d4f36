# Binding a shared library on first use. Linked the usual way, a library is loaded, with every
# library it brings, before main runs, and each of its symbols is looked up then. Bound lazily,
# the target carries a small stub for each function the library exports (hidden, so it binds
# only the target's own calls): the first call of any stub loads the library with dlopen, finds
# that function with dlsym and jumps to it; later calls jump straight there. A process that never
# calls into the library never loads it.
#
#   lumatra_bind_lazily(<target> <name> <library file>...)    (name: a C identifier)
#
# The library files are the ones the target would have linked (full paths, as pkg-config's
# *_LINK_LIBRARIES and FindCURL give them). Only functions are bound this way: code that
# reads a library's data still needs the library linked, and the link says so. On processors
# other than x86-64 the libraries are linked as usual.
function(lumatra_bind_lazily target name)
    set(_libraries ${ARGN})
    if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        target_link_libraries(${target} PRIVATE ${_libraries})
        return()
    endif()
    set(_prefix "lumatra_lazy_${name}")
    set(_sonames "")
    set(_names "")
    set(_owners "")
    set(_stubs "")
    set(_resolvers "")
    set(_slots "")
    set(_index 0)
    set(_library_index 0)
    foreach(_library ${_libraries})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_library})
        execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${_library} OUTPUT_VARIABLE _headers
                        RESULT_VARIABLE _failed)
        if(_failed OR NOT _headers MATCHES "SONAME +([^\n]+)")
            message(FATAL_ERROR "lumatra_bind_lazily: no SONAME in ${_library}")
        endif()
        string(APPEND _sonames "    \"${CMAKE_MATCH_1}\",\n")
        execute_process(COMMAND ${CMAKE_NM} -D --defined-only ${_library}
                        OUTPUT_VARIABLE _symbols RESULT_VARIABLE _failed)
        if(_failed)
            message(FATAL_ERROR "lumatra_bind_lazily: cannot list the symbols of ${_library}")
        endif()
        string(REPLACE "\n" ";" _symbols "${_symbols}")
        set(_seen "")
        foreach(_line ${_symbols})
            # "address T name@@VERSION": functions only (T, W, i), the default version.
            if(NOT _line MATCHES "^[0-9a-fA-F]+ [TWi] ([A-Za-z_][A-Za-z0-9_]*)(@@.*)?$")
                continue()
            endif()
            set(_symbol ${CMAKE_MATCH_1})
            if(_symbol IN_LIST _seen OR _symbol MATCHES "^_(init|fini)$")
                continue()
            endif()
            list(APPEND _seen ${_symbol})
            string(APPEND _names "    \"${_symbol}\",\n")
            string(APPEND _owners "${_library_index},")
            string(APPEND _stubs
                "    \".globl ${_symbol}\\n.hidden ${_symbol}\\n.type ${_symbol}, @function\\n"
                "${_symbol}:\\n    jmpq *${_prefix}_slots+${_index}*8(%rip)\\n"
                ".size ${_symbol}, .-${_symbol}\\n\"\n")
            string(APPEND _resolvers
                "    \".L${_prefix}_${_index}:\\n    pushq $${_index}\\n    jmp .L${_prefix}_common\\n\"\n")
            string(APPEND _slots "    \"    .quad .L${_prefix}_${_index}\\n\"\n")
            math(EXPR _index "${_index} + 1")
        endforeach()
        math(EXPR _library_index "${_library_index} + 1")
    endforeach()
    set(_file ${CMAKE_CURRENT_BINARY_DIR}/LazyBinding-${name}.c)
    file(WRITE ${_file}.new "/* Made by cmake/LazyBinding.cmake: stubs that bind ${name} on first use. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

static const char* const ${_prefix}_libraries[] = {
${_sonames}};
static const char* const ${_prefix}_names[] = {
${_names}};
static const unsigned short ${_prefix}_owner[] = {${_owners}};
static void* ${_prefix}_handles[sizeof ${_prefix}_libraries / sizeof ${_prefix}_libraries[0]];
extern void* ${_prefix}_slots[] __attribute__((visibility(\"hidden\")));

/* Loads the function's library once and finds the function; the stub then jumps to it. The
   library is a dependency of the build: without it the process cannot go on. */
__attribute__((visibility(\"hidden\"), used)) void* ${_prefix}_resolve(size_t index) {
    const unsigned short library = ${_prefix}_owner[index];
    void* handle = __atomic_load_n(&${_prefix}_handles[library], __ATOMIC_ACQUIRE);
    if (handle == NULL) {
        handle = dlopen(${_prefix}_libraries[library], RTLD_LAZY | RTLD_LOCAL);
        if (handle == NULL) {
            fprintf(stderr, \"cannot load %s: %s\\n\", ${_prefix}_libraries[library], dlerror());
            abort();
        }
        __atomic_store_n(&${_prefix}_handles[library], handle, __ATOMIC_RELEASE);
    }
    void* function = dlsym(handle, ${_prefix}_names[index]);
    if (function == NULL) {
        fprintf(stderr, \"%s has no %s\\n\", ${_prefix}_libraries[library], ${_prefix}_names[index]);
        abort();
    }
    __atomic_store_n(&${_prefix}_slots[index], function, __ATOMIC_RELEASE);
    return function;
}

/* Each stub jumps through its slot, which first points at the stub's resolver. The resolver
   keeps every argument register (and %al, the vector count of a variadic call) for the
   function it then jumps to. */
__asm__(
    \".pushsection .text\\n.p2align 4\\n\"
${_stubs}${_resolvers}    \".L${_prefix}_common:\\n\"
    \"    pushq %rdi\\n    pushq %rsi\\n    pushq %rdx\\n    pushq %rcx\\n\"
    \"    pushq %r8\\n    pushq %r9\\n    pushq %rax\\n    subq $136, %rsp\\n\"
    \"    movdqu %xmm0, 0(%rsp)\\n    movdqu %xmm1, 16(%rsp)\\n\"
    \"    movdqu %xmm2, 32(%rsp)\\n    movdqu %xmm3, 48(%rsp)\\n\"
    \"    movdqu %xmm4, 64(%rsp)\\n    movdqu %xmm5, 80(%rsp)\\n\"
    \"    movdqu %xmm6, 96(%rsp)\\n    movdqu %xmm7, 112(%rsp)\\n\"
    \"    movq 192(%rsp), %rdi\\n    call ${_prefix}_resolve\\n    movq %rax, %r11\\n\"
    \"    movdqu 0(%rsp), %xmm0\\n    movdqu 16(%rsp), %xmm1\\n\"
    \"    movdqu 32(%rsp), %xmm2\\n    movdqu 48(%rsp), %xmm3\\n\"
    \"    movdqu 64(%rsp), %xmm4\\n    movdqu 80(%rsp), %xmm5\\n\"
    \"    movdqu 96(%rsp), %xmm6\\n    movdqu 112(%rsp), %xmm7\\n\"
    \"    addq $136, %rsp\\n    popq %rax\\n    popq %r9\\n    popq %r8\\n    popq %rcx\\n\"
    \"    popq %rdx\\n    popq %rsi\\n    popq %rdi\\n    addq $8, %rsp\\n    jmpq *%r11\\n\"
    \".popsection\\n\"
    \".pushsection .data.rel.local, \\\"aw\\\"\\n.p2align 3\\n\"
    \".globl ${_prefix}_slots\\n.hidden ${_prefix}_slots\\n${_prefix}_slots:\\n\"
${_slots}    \".popsection\\n\");
")
    file(COPY_FILE ${_file}.new ${_file} ONLY_IF_DIFFERENT)
    file(REMOVE ${_file}.new)
    target_sources(${target} PRIVATE ${_file})
    # Generated: the project's warnings are for its own code.
    set_source_files_properties(${_file} PROPERTIES COMPILE_OPTIONS "-w")
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
