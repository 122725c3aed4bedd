// Force-included into every translation unit of ours (see cmake/SharedAbi.cmake).
//
// nanobind declares its namespace hidden, made for one copy per extension module,
// and GCC then hides every function and class of ours whose signature or fields
// name a nanobind type. We share one nanobind library and one core library across
// all modules, so such names must stay exported: visibility stated here counts as
// specified and is not narrowed by the types it mentions.
#pragma GCC visibility push(default)
