// placeholder until the service sources land
