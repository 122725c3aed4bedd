// The module vmoexception: the exception kinds, the root classes, the framework
// exception, the wrapper of native exceptions, the exceptions of application tasks
// and the predicates on caught objects.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/support/module_entry.hpp"

VELMOR_MODULE(vmoexception, m) {
    velmor::_BindVmoExceptionNames(m);
    velmor::_BindVmoExceptionKinds(m);
    velmor::_BindVmoExceptionRoots(m);
    velmor::_BindVmoException(m);
    velmor::_BindXTaskExceptions(m);
}
