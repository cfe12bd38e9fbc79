// replaced by the resources
