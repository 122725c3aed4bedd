"""The API's abstract interfaces of tasks, messages, payloads and task errors."""
import abc


class ITask(abc.ABC):
    """An application task as the front end sees it."""

    def __init__(self):
        pass


class IMessage(abc.ABC):
    """A message between application tasks."""


class IPayload(abc.ABC):
    """The payload a message carries."""


class ITaskError(abc.ABC):
    """The current error of a task."""
