// Placeholder translation unit: the shared library is made of the layers' archives.
