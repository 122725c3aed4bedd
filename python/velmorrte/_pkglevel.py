"""Package-level names that a package offers from its modules, resolved on first use: a
package is imported before each of its modules, so importing the modules eagerly here
would load them out of their order."""
import importlib


def _OfferNames(pkgName_, offered_):
    """The module-level __getattr__ and __dir__ of package pkgName_; offered_ maps a module
    name of the package to the names the package offers from it."""
    home = {name: module for module, names in offered_.items() for name in names}

    def __getattr__(name):
        if name not in home:
            raise AttributeError(f"module {pkgName_!r} has no attribute {name!r}")
        return getattr(importlib.import_module(f"{pkgName_}.{home[name]}"), name)

    def __dir__():
        return sorted(home)

    return __getattr__, __dir__
