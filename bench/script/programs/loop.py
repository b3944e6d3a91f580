acc = 0
for i in range(1, 10000001):
    acc = (acc + i * 7) % 1000003
print(acc)
