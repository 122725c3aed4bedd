"""A minimal stand-in of the public front end: what the examples and tests need of it
until the front end's own package is at hand."""
