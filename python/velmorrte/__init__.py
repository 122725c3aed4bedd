"""The run-time back end of the velmor application framework.

The compiled deliverables live in the internal packages ``_zoln._rfw``,
``_zolna._rfwa`` and ``_zolng._rfwg``; ``velmorrte.api`` holds the public
interfaces and enumerations that the front end and the back end share.
"""
