local acc = 0
for i = 1, 10000000 do
  acc = (acc + i * 7) % 1000003
end
print(acc)
