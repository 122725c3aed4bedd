"""Helpers for tests that read the reports the system prints."""


def codes(*members):
    """The signed forms in which the given error codes are reported."""
    return [member.toSInt for member in members]
